# Libraries of the audio, MIDI and signal layers.
pkg_check_modules(AUDIO REQUIRED IMPORTED_TARGET portaudio-2.0 rtmidi fftw3f sndfile)
target_link_libraries(quillmere_core PUBLIC PkgConfig::AUDIO)

# The system General MIDI synthesizer, and JACK for finding out whether a server runs.
pkg_check_modules(MIDI_SYNTH REQUIRED IMPORTED_TARGET fluidsynth jack)
target_link_libraries(quillmere_core PUBLIC PkgConfig::MIDI_SYNTH)
