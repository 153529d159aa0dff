# The Debian packages a test run needs, for tests/run and tests/run-windows
# (sourced from the source tree's top).

# install_missing_packages SCRIPT NEEDS LIST...: installs the packages the
# LISTs name (one a line; blank lines and lines starting with # are passed
# over) that this machine lacks. Only root can install them: anyone else is
# told on standard error "SCRIPT: NEEDS more packages" with the command that
# installs them, and the script ends with status 1. Does nothing on a
# machine without dpkg.
install_missing_packages() {
  local script=$1 needs=$2
  shift 2
  command -v dpkg-query >/dev/null 2>&1 || return 0
  local missing=() package
  while read -r package; do
    case $package in ''|'#'*) continue ;; esac
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done < <(cat "$@")
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$script: $needs more packages; install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "$script: installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "${missing[@]}" </dev/null
}
