# Sourced by the scripts: installs the Debian packages of a list that are
# missing, as root or through sudo.
#   pf_install_missing LABEL PACKAGE...
pf_install_missing() {
  local label=$1
  shift
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "$label: installing ${missing[*]}" >&2
  local sudo=
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
  # Another install may hold apt's locks (a second script, an unattended
  # upgrade): wait for it rather than fail. The timeout covers dpkg's lock;
  # the package lists' lock is waited for here, up to the same 15 minutes.
  local err waited=0
  until err=$($sudo apt-get -o DPkg::Lock::Timeout=900 update -qq 2>&1 >/dev/null); do
    if [[ $err != *"Could not get lock"* ]] || ((waited >= 900)); then
      echo "$err" >&2
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
  [ -z "$err" ] || echo "$err" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
}
