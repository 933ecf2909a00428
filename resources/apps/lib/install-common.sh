# shellcheck shell=bash
# Steps every install script shares. Sourced, never run: the caller sets -euo pipefail first,
# and the functions rely on it, so call them as plain commands (not under if, && or ||, which
# would switch errexit off inside them).
# corvilan.txt is removed by begin_install and written by finish_install: it exists only when
# every step in between succeeded.

# begin_install TARGET RESOURCES: checks both arguments, sets target, resources, marker and py
# for the caller, and drops the marker of an earlier run.
begin_install() {
  target="${1:?target folder missing}"
  # shellcheck disable=SC2034 # resources is the caller's.
  resources="${2:?resource folder missing}"
  marker="$target/corvilan.txt"
  py="$target/venv/bin/python"

  mkdir -p -- "$target"
  # A marker left by an earlier run must not vouch for this one.
  rm -f -- "$marker"
}

# checkout_pinned URL TAG DEST: leaves DEST as a detached checkout of TAG. A rerun reuses the
# checkout (and whatever was downloaded into it) instead of cloning again.
checkout_pinned() {
  local url="$1" rev="$2" dest="$3"
  if [[ -d "$dest/.git" ]]; then
    git -C "$dest" fetch --depth 1 origin tag "$rev"
  else
    rm -rf -- "$dest"
    git clone --depth 1 --branch "$rev" -- "$url" "$dest"
  fi
  git -C "$dest" checkout --force --detach "$rev"
}

# make_venv: creates the venv under the target with a pinned pip and the app's pinned
# requirements.txt from its resource folder.
make_venv() {
  python3 -m venv -- "$target/venv"
  "$py" -m pip install --upgrade pip==24.2
  "$py" -m pip install -r "$resources/requirements.txt"
}

# finish_install TITLE WORD...: writes the words as the marker's one line, then says so.
finish_install() {
  local title="$1" IFS=' '
  shift
  printf '%s\n' "$*" >"$marker"
  echo "$title is installed in $target"
}
