window.__APPSHELL_PLACEHOLDER__ = true;
