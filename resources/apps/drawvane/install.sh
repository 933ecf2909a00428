#!/usr/bin/env bash
# Installs Drawvane into the target folder: the ComfyUI model service, a Stable Diffusion XL
# checkpoint for it and the Gradio front end that drives it.
# Usage: install.sh <target folder> <resource folder>
# corvilan.txt is written last: it exists only when every step succeeded.
set -euo pipefail

readonly repo_url="https://github.com/comfyanonymous/ComfyUI.git"
readonly repo_rev="v0.3.10"
readonly model_repo="stabilityai/stable-diffusion-xl-base-1.0"
readonly model_file="sd_xl_base_1.0.safetensors"

target="${1:?target folder missing}"
resources="${2:?resource folder missing}"
marker="$target/corvilan.txt"
src="$target/ComfyUI"
py="$target/venv/bin/python"

mkdir -p -- "$target"
# A marker left by an earlier run must not vouch for this one.
rm -f -- "$marker"

# A rerun reuses the checkout, and so the downloaded checkpoint inside it.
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
# The pins constrain whatever ComfyUI lists.
"$py" -m pip install -c "$resources/requirements.txt" -r "$src/requirements.txt"

# Paths reach Python as arguments, never as code.
"$py" -c 'import sys
from huggingface_hub import hf_hub_download
hf_hub_download(sys.argv[1], sys.argv[2], local_dir=sys.argv[3])' \
  "$model_repo" "$model_file" "$src/models/checkpoints"

cp -- "$resources/gradio_app.py" "$target/gradio_app.py"

printf 'drawvane %s %s\n' "$repo_rev" "$model_file" >"$marker"
echo "Drawvane is installed in $target"
