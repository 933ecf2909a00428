#!/usr/bin/env bash
# Installs Drawvane into the target folder: the ComfyUI model service, a Stable Diffusion XL
# checkpoint for it and the Gradio front end that drives it.
# Usage: install.sh <target folder> <resource folder>
set -euo pipefail
# shellcheck source=SCRIPTDIR/../lib/install-common.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/../lib/install-common.sh"

readonly repo_url="https://github.com/comfyanonymous/ComfyUI.git"
readonly repo_rev="v0.3.10"
readonly model_repo="stabilityai/stable-diffusion-xl-base-1.0"
readonly model_file="sd_xl_base_1.0.safetensors"

begin_install "$@"
src="$target/ComfyUI"
# The checkpoint is downloaded into the checkout, so a rerun keeps it too.
checkout_pinned "$repo_url" "$repo_rev" "$src"
make_venv
# The pins constrain whatever ComfyUI lists.
"$py" -m pip install -c "$resources/requirements.txt" -r "$src/requirements.txt"

# Paths reach Python as arguments, never as code.
"$py" -c 'import sys
from huggingface_hub import hf_hub_download
hf_hub_download(sys.argv[1], sys.argv[2], local_dir=sys.argv[3])' \
  "$model_repo" "$model_file" "$src/models/checkpoints"

cp -- "$resources/gradio_app.py" "$target/gradio_app.py"
finish_install "Drawvane" drawvane "$repo_rev" "$model_file"
