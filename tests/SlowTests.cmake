# Read by CTest after the discovered GoogleTest cases: the few cases that take longest under the
# sanitizers get a longer limit than the rest of their program, so that they too finish within a
# third of it on a busy machine. Measured in the Clang Debug build under the address and
# undefined-behaviour sanitizers (scripts/test-sanitizers.sh, --parallel 3) with several builds
# running, a load of 21 to 25 on 8 cores: each took 67 to 116 s, over a fifth of the 300 s the
# others get; 900 s leaves three times their time on a machine half as fast again.
# A name listed here that no longer exists changes nothing: the case keeps its program's limit.
foreach(slow
        EngineCapacity.FollowInstanceBehindTheFastestLeadPlaysEveryNote
        PreviewSynth.EffectsAtRestGiveTheSameAudioAsEffectsAlwaysWorking
        PreviewSynth.OutputStaysFiniteAndWithinTheSoftClipBound
        ProcessorAllocation.EveryBlockFromTheFirstAllocatesAndFreesNothing
        AudioBlock.HostPositionThatIsNotANumberIsIgnored
        UserPresets.AnyNameGivenGivesAStateThatANewInstanceRestoresWhole
        StateBounds.ReferenceFloodsReadAtTheBoundsAndAreRefusedPastThem
        FactoryPresetPlay.PresetsOfOursDoubleFewerThanOneAttackInAHundred)
    # One call per case: a call naming a case that does not exist sets nothing at all.
    set_tests_properties(${slow} PROPERTIES TIMEOUT 900)
endforeach()
