#!/usr/bin/env bash
# Installs Manga Image Translator into the target folder.
# Usage: install.sh <target folder> <resource folder>
# corvilan.txt is written last: it exists only when every step succeeded.
set -euo pipefail

readonly repo_url="https://github.com/zyddnys/manga-image-translator.git"
readonly repo_rev="beta-0.3"

target="${1:?target folder missing}"
resources="${2:?resource folder missing}"
marker="$target/corvilan.txt"
src="$target/manga-image-translator"
py="$target/venv/bin/python"

mkdir -p -- "$target"
# A marker left by an earlier run must not vouch for this one.
rm -f -- "$marker"

# A rerun reuses the checkout instead of cloning again.
if [[ -d "$src/.git" ]]; then
  git -C "$src" fetch --depth 1 origin tag "$repo_rev"
else
  rm -rf -- "$src"
  git clone --depth 1 --branch "$repo_rev" -- "$repo_url" "$src"
fi
git -C "$src" checkout --force --detach "$repo_rev"

python3 -m venv -- "$target/venv"
"$py" -m pip install --upgrade pip==24.2
"$py" -m pip install -r "$resources/requirements.txt"
# The pins constrain whatever the translator lists.
"$py" -m pip install -c "$resources/requirements.txt" -r "$src/requirements.txt"

printf 'manga %s\n' "$repo_rev" >"$marker"
echo "Manga Image Translator is installed in $target"
