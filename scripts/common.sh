# Shared by ./run, ./run-tests and .ci/run.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

program_packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-private-dev qt6-qpa-plugins
    qt6-translations-l10n libgl-dev libcups2-dev libsqlcipher-dev libsodium-dev libgsf-1-dev libshp-dev
    libxlsxwriter-dev libqpdf-dev zlib1g-dev fonts-noto-cjk fonts-noto-core fonts-babelstone-han fonts-hanazono
    fonts-dejavu-core)
test_packages=(libgtest-dev libgmock-dev poppler-utils mupdf-tools qpdf ghostscript xvfb xauth xdotool x11-xserver-utils
    openbox sqlite3 acl)

# Installs those of the named Debian packages that are missing.
install_missing() {
    local package missing=() as_root=()
    for package in "$@"; do
        dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    echo "Installing missing packages: ${missing[*]}"
    if ((EUID != 0)); then
        command -v sudo >/dev/null || { echo "Installing them needs root: install sudo, or run this once as root." >&2; return 1; }
        as_root=(sudo)
    fi
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure FOLDER [CMAKE_OPTION...]
configure() {
    cmake -S "$root" -B "$root/$1" -G Ninja --log-level=WARNING "${@:2}" >/dev/null
}
