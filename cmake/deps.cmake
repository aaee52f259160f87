# Libraries of the audio and MIDI layers, added here as their modules land.
