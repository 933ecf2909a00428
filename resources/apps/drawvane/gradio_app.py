"""Drawvane: a small text-to-image page in front of a ComfyUI model service."""

import argparse
import io
import json
import random
import time
import urllib.error
import urllib.parse
import urllib.request
import uuid

import gradio as gr
from PIL import Image

SAVE_NODE = "9"


def build_workflow(checkpoint, prompt, negative, steps, cfg, seed, width, height):
    """Plain SDXL text-to-image graph in ComfyUI's API form."""
    return {
        "4": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": checkpoint}},
        "5": {
            "class_type": "EmptyLatentImage",
            "inputs": {"width": width, "height": height, "batch_size": 1},
        },
        "6": {"class_type": "CLIPTextEncode", "inputs": {"text": prompt, "clip": ["4", 1]}},
        "7": {"class_type": "CLIPTextEncode", "inputs": {"text": negative, "clip": ["4", 1]}},
        "3": {
            "class_type": "KSampler",
            "inputs": {
                "seed": seed,
                "steps": steps,
                "cfg": cfg,
                "sampler_name": "euler",
                "scheduler": "normal",
                "denoise": 1.0,
                "model": ["4", 0],
                "positive": ["6", 0],
                "negative": ["7", 0],
                "latent_image": ["5", 0],
            },
        },
        "8": {"class_type": "VAEDecode", "inputs": {"samples": ["3", 0], "vae": ["4", 2]}},
        SAVE_NODE: {
            "class_type": "SaveImage",
            "inputs": {"filename_prefix": "drawvane", "images": ["8", 0]},
        },
    }


class ModelService:
    def __init__(self, base_url, timeout_s=600):
        self.base_url = base_url.rstrip("/")
        self.timeout_s = timeout_s

    def _get(self, path):
        with urllib.request.urlopen(self.base_url + path, timeout=30) as reply:
            return reply.read()

    def generate(self, workflow):
        body = json.dumps({"prompt": workflow, "client_id": uuid.uuid4().hex}).encode()
        request = urllib.request.Request(
            self.base_url + "/prompt", data=body, headers={"Content-Type": "application/json"}
        )
        with urllib.request.urlopen(request, timeout=30) as reply:
            prompt_id = json.load(reply)["prompt_id"]

        deadline = time.monotonic() + self.timeout_s
        while time.monotonic() < deadline:
            history = json.loads(self._get("/history/" + urllib.parse.quote(prompt_id)))
            entry = history.get(prompt_id)
            if entry:
                status = entry.get("status", {})
                if status.get("status_str") == "error":
                    raise gr.Error("The model service could not render this image.")
                images = entry.get("outputs", {}).get(SAVE_NODE, {}).get("images", [])
                if images:
                    query = urllib.parse.urlencode(
                        {k: images[0].get(k, "") for k in ("filename", "subfolder", "type")}
                    )
                    return Image.open(io.BytesIO(self._get("/view?" + query)))
            time.sleep(0.5)
        raise gr.Error("The model service took too long to answer.")


def make_page(service, checkpoint):
    def run(prompt, negative, steps, cfg, seed, size):
        if not prompt.strip():
            raise gr.Error("Enter a prompt first.")
        width, height = (int(v) for v in size.split("x"))
        seed = int(seed) if seed >= 0 else random.randrange(2**32)
        workflow = build_workflow(
            checkpoint, prompt, negative, int(steps), float(cfg), seed, width, height
        )
        try:
            return service.generate(workflow), seed
        except (urllib.error.URLError, ConnectionError):
            raise gr.Error(
                "The model service is not reachable yet; wait until its console shows it runs."
            )

    with gr.Blocks(title="Drawvane") as page:
        gr.Markdown("# Drawvane")
        with gr.Row():
            with gr.Column():
                prompt = gr.Textbox(label="Prompt", lines=3)
                negative = gr.Textbox(label="Negative prompt", lines=2)
                size = gr.Dropdown(
                    ["1024x1024", "1152x896", "896x1152", "1344x768", "768x1344"],
                    value="1024x1024",
                    label="Size",
                )
                steps = gr.Slider(1, 60, value=25, step=1, label="Steps")
                cfg = gr.Slider(1.0, 15.0, value=7.0, step=0.5, label="Guidance")
                seed = gr.Number(value=-1, precision=0, label="Seed (-1: random)")
                button = gr.Button("Generate", variant="primary")
            with gr.Column():
                image = gr.Image(label="Result", type="pil")
                used_seed = gr.Number(label="Seed used", interactive=False)
        button.click(run, [prompt, negative, steps, cfg, seed, size], [image, used_seed])
    return page


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=7860)
    parser.add_argument("--model-service", default="http://127.0.0.1:8188")
    parser.add_argument("--checkpoint", default="sd_xl_base_1.0.safetensors")
    args = parser.parse_args()
    page = make_page(ModelService(args.model_service), args.checkpoint)
    page.queue().launch(server_name=args.host, server_port=args.port)


if __name__ == "__main__":
    main()
