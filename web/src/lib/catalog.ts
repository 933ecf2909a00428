import { runWsl } from "./wsl";

export interface LicenseLink {
  name: string;
  url: string;
}

export interface AppEntry {
  name: string;
  licenses: LicenseLink[];
  source: string;
  projectDir: string;
  installScript: string;
  launchScripts: string[];
}

export enum AppStatus {
  Present = 0,
  Absent = 1,
  Loading = 2,
  Installing = 3,
  Running = 4,
  Fail = 5,
}

/** Folder under each user's home that holds the installed applications. */
export const appFolderName = "lumenstart";

export const MARKER_FILE = "corvilan.txt";

const MIT_GITHUB = "https://github.com/facebookresearch/audiocraft/blob/main/LICENSE";
const GPL3 = "https://www.gnu.org/licenses/gpl-3.0.html";

export const appCatalog: AppEntry[] = [
  {
    name: "Audiocraft",
    licenses: [{ name: "MIT", url: MIT_GITHUB }],
    source: "https://github.com/facebookresearch/audiocraft",
    projectDir: "audiocraft",
    installScript: "apps/audiocraft/install.sh",
    launchScripts: ["apps/audiocraft/launch.sh"],
  },
  {
    name: "Manga Image Translator",
    licenses: [{ name: "GPL-3.0", url: GPL3 }],
    source: "https://github.com/zyddnys/manga-image-translator",
    projectDir: "manga",
    installScript: "apps/manga/install.sh",
    launchScripts: ["apps/manga/launch.sh"],
  },
  {
    name: "Drawvane",
    licenses: [
      { name: "MIT", url: "https://huggingface.co/datasets/choosealicense/licenses/blob/main/markdown/mit.md" },
      { name: "GPL-3.0", url: GPL3 },
      {
        name: "Apache 2.0",
        url: "https://huggingface.co/datasets/choosealicense/licenses/blob/main/markdown/apache-2.0.md",
      },
      { name: "stable diffusion license", url: "https://huggingface.co/spaces/CompVis/stable-diffusion-license" },
      {
        name: "Stability AI CreativeML Open RAIL++-M License",
        url: "https://huggingface.co/stabilityai/stable-diffusion-xl-base-1.0/blob/main/LICENSE.md",
      },
    ],
    source: "https://github.com/comfyanonymous/ComfyUI",
    projectDir: "drawvane",
    installScript: "apps/drawvane/install.sh",
    launchScripts: ["apps/drawvane/launch_model.sh", "apps/drawvane/launch_gradio.sh"],
  },
  {
    name: "Video Background Remover & Changer",
    licenses: [{ name: "MIT", url: MIT_GITHUB }],
    source: "https://huggingface.co/spaces/innova-ai/video-background-removal",
    projectDir: "vbremover",
    installScript: "apps/vbremover/install.sh",
    launchScripts: ["apps/vbremover/launch.sh"],
  },
];

/** Whether the user's copy of the application holds the marker its install script leaves. */
export async function isInstalled(user: string, projectDir: string): Promise<boolean> {
  const test = `[ -f /home/${user}/${appFolderName}/${projectDir}/${MARKER_FILE} ] && echo 1 || echo 0`;
  return (await runWsl(["-u", user, "-e", "bash", "-c", test])) === "1";
}
