// Stand-in page script for builds without the page (sanitizer trees, no web/ folder).
const root = document.getElementById("root");
if (root) {
  const heading = document.createElement("h1");
  heading.className = "font-astronomus";
  heading.textContent = "Lumenstart WSL";
  root.appendChild(heading);
}
