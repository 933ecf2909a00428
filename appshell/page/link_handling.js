// Links meant for a new window open in the system browser instead of the web view.
(function () {
  const shell = window.__APPSHELL_INTERNALS__;
  const external = /^(https?:\/\/|mailto:|tel:)/;
  function install() {
    document.body.addEventListener("click", (event) => {
      const anchor = event.target instanceof Element ? event.target.closest("a") : null;
      if (!anchor) return;
      const href = anchor.href;
      if (href && external.test(href) && anchor.target === "_blank") {
        event.preventDefault();
        shell.invoke("plugin:shell|open", { path: href });
      }
    });
  }
  if (document.readyState === "interactive" || document.readyState === "complete") install();
  else document.addEventListener("DOMContentLoaded", install);
})();
