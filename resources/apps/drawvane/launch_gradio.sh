#!/usr/bin/env bash
# Starts the Drawvane web page on the loopback interface, port 7860; it sends its work to the
# model service that launch_model.sh starts.
# Usage: launch_gradio.sh <target folder>
set -euo pipefail

target="${1:?target folder missing}"
cd -- "$target"
exec "$target/venv/bin/python" "$target/gradio_app.py" \
  --host 127.0.0.1 --port 7860 --model-service http://127.0.0.1:8188
