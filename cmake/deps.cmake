# Libraries of the audio, MIDI and signal layers.
pkg_check_modules(AUDIO REQUIRED IMPORTED_TARGET portaudio-2.0 rtmidi fftw3f sndfile)
target_link_libraries(quillmere_core PUBLIC PkgConfig::AUDIO)
