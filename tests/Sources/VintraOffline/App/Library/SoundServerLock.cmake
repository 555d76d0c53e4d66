# Read by ctest after the discovered tests: the library's real playback plays into the private sound
# server's sinks, so it takes the same resource lock as the other sound-server tests.
set_tests_properties("LibraryPlayback.APieceRecordingIsMergedThenPlaysAtTwiceTheSpeedSeeksAndEnds"
                     PROPERTIES RESOURCE_LOCK vintra_pulse)
