# Sourced by the other scripts: the Debian packages that each job needs, and their installation.

build_packages=(g++ cmake ninja-build python3 libvulkan-dev zlib1g-dev libspirv-cross-c-shared-dev glslang-tools
    spirv-tools spirv-headers libgtest-dev libgmock-dev libbenchmark-dev vulkan-tools)
test_packages=(clang-format vulkan-validationlayers)
fuzz_packages=(clang libclang-rt-14-dev)
check_packages=(clang clang-tidy g++-aarch64-linux-gnu)
# For 64-bit ARM: those that install beside the host's through multiarch, and those that cannot, which
# unpack_packages puts into a folder of their own.
arm_packages=(g++-aarch64-linux-gnu qemu-user libvulkan-dev:arm64 zlib1g-dev:arm64 libgtest-dev:arm64
    libgmock-dev:arm64 vulkan-validationlayers:arm64 libwayland-client0:arm64 libx11-6:arm64 libxcb1:arm64)
arm_unpacked_packages=(spirv-tools:arm64 libspirv-cross-c-shared-dev:arm64 libspirv-cross-c-shared0:arm64
    vulkan-tools:arm64)

# Installs those of the named packages that are missing. Recommended packages would bring other GPU drivers along.
install_packages() {
    local package architecture missing=() as_root=()
    if ! command -v dpkg-query >/dev/null; then
        echo "This is not Debian; going on in the hope that the equivalents of these are installed: $*" >&2
        return 0
    fi
    # A name without an architecture is the host's, though the same package may be installed for another.
    for package in "$@"; do
        architecture=$(dpkg --print-architecture)
        [[ $package == *:* ]] && architecture=${package##*:}
        dpkg-query -W -f '${Architecture} ${db:Status-Status}\n' "$package" 2>/dev/null |
            grep -qE "^($architecture|all) installed$" || missing+=("$package")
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

# Lets Debian install the packages of another architecture beside the host's.
add_architecture() {
    local as_root=()
    command -v dpkg >/dev/null || return 0
    { dpkg --print-architecture && dpkg --print-foreign-architectures; } | grep -qx "$1" && return 0
    echo "Adding the architecture $1" >&2
    ((EUID == 0)) || as_root=(sudo)
    "${as_root[@]}" dpkg --add-architecture "$1"
}

# Unpacks the named packages into a folder, without installing them, and again when their versions change.
unpack_packages() {
    local folder=$1 wanted download=(apt-get download -qq)
    shift
    if ! command -v apt-get >/dev/null; then
        echo "This is not Debian; going on in the hope that $folder holds the equivalents of these: $*" >&2
        return 0
    fi
    wanted=$(apt-get download --print-uris "$@" 2>/dev/null) || wanted=
    [[ -n $wanted && -f $folder/.unpacked && $(<"$folder/.unpacked") == "$wanted" ]] && return 0

    echo "Unpacking $* into $folder" >&2
    rm -rf "$folder"
    mkdir -p "$folder/debs"
    # As root, apt downloads as its own user, who may not write here, and warns when it falls back to root.
    ((EUID != 0)) || download+=(-o APT::Sandbox::User=root)
    if ! (cd "$folder/debs" && "${download[@]}" "$@") >&2; then
        local as_root=()
        ((EUID == 0)) || as_root=(sudo)
        "${as_root[@]}" apt-get update -qq >&2
        (cd "$folder/debs" && "${download[@]}" "$@") >&2
    fi
    local deb
    for deb in "$folder"/debs/*.deb; do
        dpkg-deb --extract "$deb" "$folder"
    done
    rm -r "$folder/debs"
    apt-get download --print-uris "$@" >"$folder/.unpacked"
}

# Configures and builds a preset; further arguments go to the build.
build_preset() {
    cmake --preset "$1" --log-level=WARNING >/dev/null
    cmake --build --preset "$@"
}
