# Sourced by the fetch scripts: one way to take a package from the npm
# registry. What they fetch is optional, so a missing npm or registry is said
# in one line and ends the calling script with success.

# npm_pack TAG SPEC WHAT: packs SPEC (name@version) into a new folder $work,
# removed when the script exits, and leaves the tarball's path in $tarball.
# WHAT ends the line that says it was skipped.
npm_pack() {
    local tag="$1" spec="$2" what="$3"
    if ! command -v npm >/dev/null; then
        echo "$tag: npm is not installed; $what"
        exit 0
    fi
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    if ! (cd "$work" && npm pack "$spec" --silent >/dev/null 2>&1); then
        echo "$tag: npm could not fetch $spec; $what"
        exit 0
    fi
    tarball="$(ls "$work"/*.tgz)"
}

# require_digest TAG DIGEST FILE WHAT: fails the calling script unless FILE
# has the SHA-256 DIGEST; WHAT names the file in the failure.
require_digest() {
    if ! echo "$2  $3" | sha256sum -c --status; then
        echo "$1: $4 does not have the expected SHA-256; it is not installed" >&2
        exit 1
    fi
}
