#!/bin/sh
# Fails when a POSIX or Linux header is included outside platform/posix/
# (platform/win32/ sees its own system's headers):
# everything else reaches the system through the ports in platform/. The
# tests and the benchmarks drive real processes and may use the system
# directly. errno's header is allowed anywhere in platform/, whose ports
# report failures as its codes on every system.
#
#   sh scripts/check-os-boundary.sh [SOURCE_DIR]
set -eu
cd "${1:-$(dirname "$0")/..}"

posix='unistd\.h|fcntl\.h|sys/[a-z_/]+\.h|dirent\.h|spawn\.h|c?signal(\.h)?|pwd\.h|grp\.h|poll\.h|termios\.h'
posix="$posix"'|pthread\.h|dlfcn\.h|malloc\.h|(linux|netinet|arpa|asm)/[a-z_/]+\.h|netdb\.h|sched\.h|semaphore\.h'
posix="$posix"'|syslog\.h|libgen\.h|fnmatch\.h|glob\.h|langinfo\.h|iconv\.h|wordexp\.h|utime\.h|ftw\.h|strings\.h|mqueue\.h'
errno_header='cerrno|errno\.h'

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    sources=$(git ls-files --cached --others --exclude-standard '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
    sources=$(find . -path './build*' -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||')
fi

found=0
for file in $sources; do
    case $file in
        platform/posix/*|platform/win32/*|tests/*|bench/*) continue ;;
        platform/*) pattern=$posix ;;
        *) pattern="$posix|$errno_header" ;;
    esac
    [ -f "$file" ] || continue
    if hits=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($pattern)>" "$file"); then
        printf '%s\n' "$hits" | sed "s|^|$file:|"
        found=1
    fi
done
if [ "$found" -ne 0 ]; then
    echo "These files include system headers: move the calls behind a port in platform/ (code in platform/posix/)." >&2
    exit 1
fi
