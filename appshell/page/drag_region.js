// Frameless windows: a left press on an element that carries the drag-region attribute
// (not on a control inside it) moves the window; a double press toggles maximise.
(function () {
  const shell = window.__APPSHELL_INTERNALS__;
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute("data-appshell-drag-region")) return;
    event.preventDefault();
    const label = shell.metadata.currentWindow.label;
    const command = event.detail === 2 ? "internal_toggle_maximize" : "start_dragging";
    shell.invoke("plugin:window|" + command, { label });
  });
})();
