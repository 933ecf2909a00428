// A scripted application shell for the built page: answers like a running Ubuntu 22.04 with
// two users, Audiocraft installed for both, and records every call in window.__calls.
(() => {
  const calls = [];
  const callbacks = new Map();
  let nextId = 1;
  const out = (stdout) => ({ code: 0, signal: null, stdout, stderr: "" });

  function runWsl(args) {
    const line = args.join(" ");
    if (line === "-l") return "Ubuntu-22.04 (Default)\r\ndocker-desktop";
    if (line === "-l --running -q") return "Ubuntu-22.04\r\n";
    if (line === "hostname -I") return "172.20.1.2 10.0.0.7";
    if (args[0] === "-e") return "alice\nbob";
    if (args[0] === "-u") return args[5].includes("/audiocraft/") ? "1" : "0";
    return "";
  }

  function answer(cmd, args) {
    switch (cmd) {
      case "run_wsl":
        return runWsl(args.args);
      case "plugin:shell|execute":
        return args.args[2] === "query" ? out("    QuickEdit    REG_DWORD    0x1\r\n") : out("");
      default:
        return null;
    }
  }

  window.__calls = calls;
  window.__APPSHELL_INTERNALS__ = {
    invoke(cmd, args = {}) {
      const wire = JSON.parse(JSON.stringify(args));
      calls.push({ cmd, args: wire });
      return new Promise((resolve) => setTimeout(() => resolve(answer(cmd, wire)), 5));
    },
    transformCallback(fn) {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    listen() {
      return () => {};
    },
    metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
  };
})();
