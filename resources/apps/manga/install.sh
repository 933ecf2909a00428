#!/usr/bin/env bash
# Installs Manga Image Translator into the target folder.
# Usage: install.sh <target folder> <resource folder>
set -euo pipefail
# shellcheck source=SCRIPTDIR/../lib/install-common.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/../lib/install-common.sh"

readonly repo_url="https://github.com/zyddnys/manga-image-translator.git"
readonly repo_rev="beta-0.3"

begin_install "$@"
src="$target/manga-image-translator"
checkout_pinned "$repo_url" "$repo_rev" "$src"
make_venv
# The pins constrain whatever the translator lists.
"$py" -m pip install -c "$resources/requirements.txt" -r "$src/requirements.txt"
finish_install "Manga Image Translator" manga "$repo_rev"
