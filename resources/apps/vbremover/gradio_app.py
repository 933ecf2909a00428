"""Video Background Remover & Changer: cuts the subject out of every frame and puts it on a
plain colour or a picture of the user's choice."""

import argparse
import tempfile

import gradio as gr
import imageio.v2 as imageio
import numpy as np
from PIL import Image, ImageColor
from rembg import new_session, remove

MODEL_NAME = "u2net"


def parse_colour(value):
    # Gradio's colour picker gives "#rrggbb", newer releases "rgba(r, g, b, a)".
    try:
        return ImageColor.getrgb(value)[:3]
    except (ValueError, TypeError):
        return (0, 255, 0)


def replace_background(session, video_path, mode, colour, picture, progress=gr.Progress()):
    if not video_path:
        raise gr.Error("Choose a video first.")
    if mode == "Picture" and picture is None:
        raise gr.Error("Choose a background picture first.")

    reader = imageio.get_reader(video_path)
    fps = reader.get_meta_data().get("fps", 25)
    frames = reader.count_frames()
    output = tempfile.NamedTemporaryFile(suffix=".mp4", delete=False).name
    backdrop = None
    try:
        with imageio.get_writer(output, fps=fps, codec="libx264", macro_block_size=2) as writer:
            for index, frame in enumerate(reader):
                progress((index, frames), desc="Frames")
                cut = remove(Image.fromarray(frame), session=session)
                if backdrop is None:
                    if mode == "Picture":
                        backdrop = picture.convert("RGBA").resize(cut.size)
                    else:
                        backdrop = Image.new("RGBA", cut.size, parse_colour(colour) + (255,))
                writer.append_data(np.asarray(Image.alpha_composite(backdrop, cut).convert("RGB")))
    finally:
        reader.close()
    return output


def make_page(session):
    def run(video_path, mode, colour, picture, progress=gr.Progress()):
        return replace_background(session, video_path, mode, colour, picture, progress)

    with gr.Blocks(title="Video Background Remover & Changer") as page:
        gr.Markdown("# Video Background Remover & Changer")
        with gr.Row():
            with gr.Column():
                video = gr.Video(label="Video")
                mode = gr.Radio(["Colour", "Picture"], value="Colour", label="New background")
                colour = gr.ColorPicker(value="#00ff00", label="Colour")
                picture = gr.Image(label="Picture", type="pil")
                button = gr.Button("Replace background", variant="primary")
            result = gr.Video(label="Result")
        button.click(run, [video, mode, colour, picture], result)
    return page


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=7860)
    args = parser.parse_args()
    page = make_page(new_session(MODEL_NAME))
    page.queue().launch(server_name=args.host, server_port=args.port)


if __name__ == "__main__":
    main()
