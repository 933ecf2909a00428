#!/usr/bin/env bash
# Installs Audiocraft (MusicGen web demo) into the target folder.
# Usage: install.sh <target folder> <resource folder>
set -euo pipefail
# shellcheck source=SCRIPTDIR/../lib/install-common.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/../lib/install-common.sh"

readonly repo_url="https://github.com/facebookresearch/audiocraft.git"
readonly repo_rev="v1.3.0"

begin_install "$@"
src="$target/audiocraft"
checkout_pinned "$repo_url" "$repo_rev" "$src"
make_venv
# The pins constrain whatever audiocraft itself pulls in.
"$py" -m pip install -c "$resources/requirements.txt" -e "$src"
finish_install "Audiocraft" audiocraft "$repo_rev"
