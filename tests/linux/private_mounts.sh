# Sourced by the tests that mount. private_mounts ARGUMENTS... runs the
# calling script again, with those arguments, in a mount namespace of its own,
# so that what it mounts goes with it and reaches no one else; it returns only
# in that second run, and skips the test (77) where no namespace can be made.
private_mounts() {
  [ "${VOLREPORT_IN_NAMESPACE:-}" = "$0" ] && return 0
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "skip: no private mount namespace here (a chroot whose root is no mount point?)"
    exit 77
  fi
  VOLREPORT_IN_NAMESPACE=$0 exec unshare -m --propagation private bash "$0" "$@"
}
