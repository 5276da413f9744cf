// The key "o" opens the second window (the same one each time), as a page's own window.open does.
document.addEventListener("keydown", (e) => {
  if (e.key === "o") window.open("second.html", "second");
});
