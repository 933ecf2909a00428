#!/usr/bin/env bash
# Starts the translator's web mode on the loopback interface, port 7860.
# Usage: launch.sh <target folder>
set -euo pipefail

target="${1:?target folder missing}"
# The translator runs as a module from its checkout and reads its page files from there.
cd -- "$target/manga-image-translator"
exec "$target/venv/bin/python" -m manga_translator --mode web --host 127.0.0.1 --port 7860
