import { createRoot } from "react-dom/client";
import "./index.css";
import { App } from "./components/App";

// No strict-mode wrapper: every effect (the poll, the registry read) must run once per mount.
createRoot(document.getElementById("root")!).render(<App />);
