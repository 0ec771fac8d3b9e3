# Sourced by the other scripts: the Debian packages that each job needs, and their installation.

build_packages=(g++ cmake ninja-build libvulkan-dev zlib1g-dev libspirv-cross-c-shared-dev glslang-tools spirv-tools
    libgtest-dev libgmock-dev libbenchmark-dev vulkan-tools)
test_packages=(clang-format vulkan-validationlayers)
fuzz_packages=(clang libclang-rt-14-dev)
check_packages=(clang clang-tidy g++-aarch64-linux-gnu)

# Installs those of the named packages that are missing. Recommended packages would bring other GPU drivers along.
install_packages() {
    local package missing=() as_root=()
    if ! command -v dpkg-query >/dev/null; then
        echo "This is not Debian; going on in the hope that the equivalents of these are installed: $*" >&2
        return 0
    fi
    for package in "$@"; do
        [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    echo "Installing ${missing[*]}" >&2
    ((EUID == 0)) || as_root=(sudo)
    if ! { "${as_root[@]}" apt-get update -qq &&
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -qq --no-install-recommends "${missing[@]}"; } >&2; then
        echo "Could not install the missing packages. As root, run:" >&2
        echo "    apt-get install --no-install-recommends ${missing[*]}" >&2
        return 1
    fi
}

# Configures and builds a preset; further arguments go to the build.
build_preset() {
    cmake --preset "$1" --log-level=WARNING >/dev/null
    cmake --build --preset "$@"
}
