# Gives wine's ALSA driver a null default output in the tests' HOME: it takes
# samples as fast as they come, on a machine without a sound card.
# Usage: cmake -DHOME=DIR -P null_sound_output.cmake
file(WRITE ${HOME}/.asoundrc "pcm.!default { type null }\n")
