# Builds for 64-bit ARM with Debian's cross compiler, and runs the programs that the build and CTest start under
# qemu-user. The libraries come from Debian's arm64 packages: most of them beside the host's, through multiarch, and
# those that cannot live there from the folder that scripts/test-arm fills.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_LIST_DIR NORMALIZE OUTPUT_VARIABLE source_dir)
cmake_path(GET source_dir PARENT_PATH source_dir)
set(CMAKE_FIND_ROOT_PATH ${source_dir}/build/arm-sysroot /)
# Programs such as glslangValidator run on the host; what is linked must be built for the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
