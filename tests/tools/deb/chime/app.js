// Plays the stored chime as the window opens and keeps a mark in local
// storage, the user's data that stays when the package goes.
localStorage.setItem("played", "yes");
vistrel.media.play("chirp.mp3").then(
  () => (document.getElementById("state").textContent = "playing"),
  (error) => (document.getElementById("state").textContent = "failed: " + error.message),
);
