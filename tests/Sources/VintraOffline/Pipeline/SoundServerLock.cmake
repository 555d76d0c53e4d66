# Read by ctest after the discovered tests: the sound-server pipeline tests take the same resource lock
# as the platform's sound-server tests, so no two play into the private server's sinks at once.
set_tests_properties("SoundServerPipeline.SpokenPhrasesCapturedAsSystemAudioBecomeOneRecordEach"
                     PROPERTIES RESOURCE_LOCK vintra_pulse)
set_tests_properties("TrainedModelPipeline.HeldOutSentencesBecomeRecordsAndLiveCaptions"
                     PROPERTIES RESOURCE_LOCK vintra_pulse)
# The whole held-out list plays in real time (about 12 minutes) before its records are compared.
set_tests_properties("TrainedModelPipeline.HeldOutListCapturedThroughTheSoundServerLosesNoMoreWordsThanTheDirectPath"
                     PROPERTIES RESOURCE_LOCK vintra_pulse TIMEOUT 2400)
