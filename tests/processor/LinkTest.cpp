#include "ProcessorHarness.h"

#include "SharedLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

using testsupport::Harness;

namespace
{
// Gives a Lead a chord by hand, so that these tests do not depend on the progression.
void setChord (HalvaneProcessor& p, int serial, int root, std::vector<int32_t> pitchClasses, const std::string& name)
{
    p.engine.chordSerial = serial;
    p.engine.chord.root = root;
    p.engine.chord.pitchClasses = std::move (pitchClasses);
    p.engine.chord.name = name;
    p.engine.chordStartBeat = 8.0;
    p.engine.currentChordLengthBeats = 16.0;
}
} // namespace

TEST (Link, FollowerTakesTheLeadsKeyScaleAndChordUntilTheLeadGoes)
{
    Harness follower;
    follower.set ("key", 2);
    follower.set ("scale", 0);
    follower.set ("link", linkFollow);
    {
        Harness lead;
        lead.set ("key", 7);
        lead.set ("scale", 1);
        lead.set ("link", linkLead);
        lead.run (1);
        EXPECT_EQ (sharedLink.leadCount.load(), 1);

        // No chord published yet: nothing to follow.
        setChord (lead.processor, 0, 0, {}, "");
        lead.run (1);
        follower.run (1);
        EXPECT_FALSE (follower.processor.engine.linkFollowing);
        EXPECT_EQ (follower.processor.engine.settings.key, 2);

        setChord (lead.processor, 3, 7, {7, 11, 2, 14}, "G major seventh chord");
        lead.run (1);
        follower.run (1);
        const auto& engine = follower.processor.engine;
        EXPECT_TRUE (engine.linkFollowing);
        EXPECT_EQ (engine.settings.key, 7);
        EXPECT_EQ (engine.settings.scale, lead.processor.engine.settings.scale);
        EXPECT_EQ (engine.leadState.chordSerial, 3);
        EXPECT_EQ (engine.leadState.chordRoot, 7);
        EXPECT_EQ (engine.leadState.pitchClassMask, (1 << 7) | (1 << 11) | (1 << 2)); // 14 is no pitch class
        EXPECT_EQ (engine.leadState.chordStartBeat, 8.0);
        EXPECT_EQ (engine.leadState.chordLengthBeats, 16.0);
        EXPECT_STREQ (engine.leadState.chordName, "G major seventh"); // 15 characters at most
    }
    EXPECT_EQ (sharedLink.leadCount.load(), 0);
    follower.run (1);
    EXPECT_FALSE (follower.processor.engine.linkFollowing);
    EXPECT_EQ (follower.processor.engine.settings.key, 2);
}

TEST (Link, LeadCountFollowsEachInstancesMode)
{
    Harness a, b;
    a.set ("link", linkLead);
    b.set ("link", linkLead);
    a.run (1);
    b.run (1);
    EXPECT_EQ (sharedLink.leadCount.load(), 2);
    a.set ("link", linkFollow);
    a.run (1);
    EXPECT_EQ (sharedLink.leadCount.load(), 1);
    b.set ("link", linkOff);
    b.run (1);
    EXPECT_EQ (sharedLink.leadCount.load(), 0);
}

// A Lead and a Follow on their own audio threads: every state the follower adopts must be one
// the Lead published whole, never a mix of two.
TEST (Link, FollowerNeverSeesATornState)
{
    Harness lead, follower;
    lead.set ("link", linkLead);
    follower.set ("link", linkFollow);
    setChord (lead.processor, 1, 1, {1}, "1");
    lead.run (1);

    std::atomic<bool> done{false};
    std::thread leadThread (
        [&]
        {
            for (int serial = 2; serial < 20000; ++serial)
            {
                setChord (lead.processor, serial, serial % 12, {serial % 12}, std::to_string (serial));
                lead.processor.engine.chordStartBeat = serial;
                lead.run (1, 16);
            }
            done = true;
        });

    int adopted = 0, torn = 0;
    while (! done)
    {
        follower.run (1, 16);
        const auto& s = follower.processor.engine.leadState;
        if (! follower.processor.engine.linkFollowing)
            continue;
        ++adopted;
        const bool whole = s.chordRoot == s.chordSerial % 12 && s.pitchClassMask == (1 << (s.chordSerial % 12)) &&
                           s.chordStartBeat == (s.chordSerial == 1 ? 8.0 : (double)s.chordSerial) &&
                           std::to_string (s.chordSerial) == s.chordName;
        torn += whole ? 0 : 1;
    }
    leadThread.join();
    EXPECT_GT (adopted, 0);
    EXPECT_EQ (torn, 0);
}

TEST (Link, SeveralLeadsPublishingAtOnceNeverTearTheBlock)
{
    constexpr int numLeads = 3;
    std::vector<std::unique_ptr<Harness>> leads;
    for (int i = 0; i < numLeads; ++i)
    {
        leads.push_back (std::make_unique<Harness>());
        leads.back()->set ("link", linkLead);
        leads.back()->run (1); // takes its slot
    }
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < numLeads; ++i)
        threads.emplace_back (
            [&, i]
            {
                auto& p = leads[(size_t)i]->processor;
                for (int n = 0; n < 5000; ++n)
                {
                    const int serial = 1 + i + numLeads * n; // tells the writer apart
                    setChord (p, serial, serial % 12, {}, std::to_string (serial));
                    leads[(size_t)i]->run (1, 8);
                }
                ++finished;
            });

    // Each Lead writes its own slot: every state read there is whole and that Lead's.
    int torn = 0, reads = 0, foreign = 0;
    for (int round = 0; finished.load() < numLeads; ++round)
    {
        const auto i = round % numLeads;
        const auto slot = leads[(size_t)i]->processor.linkSlot();
        SharedLink::Published p;
        if (slot < 0 || ! sharedLink.read (slot, p) || p.state.chordSerial == 0)
            continue;
        ++reads;
        const auto& s = p.state;
        torn += (s.chordRoot == s.chordSerial % 12 && std::to_string (s.chordSerial) == s.chordName) ? 0 : 1;
        // A state of the slot's last owner, before this Lead published, is told apart by its ticket.
        if (p.ticket == leads[(size_t)i]->processor.linkTicket())
            foreign += (s.chordSerial - 1) % numLeads == i ? 0 : 1;
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (foreign, 0);
    EXPECT_GT (reads, 0);
    for (const auto& lead : leads)
        EXPECT_EQ ((sharedLink.sequenceNumber (lead->processor.linkSlot()) & 1u), 0u);
}

// Two running instances: the follower takes over the Lead's chords as they change, and plays
// on its own chords again once the Lead is gone.
TEST (Link, RunningFollowerPlaysOverTheLeadsChords)
{
    Harness follower;
    follower.set ("key", 2);
    follower.set ("scale", 0);
    follower.set ("link", linkFollow);
    follower.set ("run", 1);
    {
        Harness lead;
        lead.set ("key", 7);
        lead.set ("scale", 1);
        lead.set ("chord_beats", 2);
        lead.set ("link", linkLead);
        lead.set ("run", 1);

        int adopted = 0;
        for (int block = 0; block < 1500; ++block)
        {
            lead.run (1);
            follower.run (1);
            const auto& l = lead.processor.engine;
            const auto& f = follower.processor.engine;
            if (l.chordSerial == 0)
                continue;
            ASSERT_TRUE (f.linkFollowing);
            EXPECT_EQ (f.settings.key, 7);
            EXPECT_EQ (f.settings.scale, 1);
            if (f.lastLeadChordSerial == l.chordSerial)
            {
                ++adopted;
                EXPECT_EQ (f.chord.root, l.chord.root);
                EXPECT_EQ (f.chord.name, l.chord.name.substr (0, 15));
            }
        }
        EXPECT_GT (lead.processor.engine.chordSerial, 3); // the Lead's chords moved on meanwhile
        EXPECT_GT (adopted, 0);

        // Every note the follower played lies in the Lead's G natural minor, none in its own D major.
        const int gMinor[] = {7, 9, 10, 0, 2, 3, 5};
        const auto notes = follower.noteOns();
        ASSERT_FALSE (notes.empty());
        for (const auto& n : notes)
        {
            const auto pc = n.message.getNoteNumber() % 12;
            EXPECT_NE (std::find (std::begin (gMinor), std::end (gMinor), pc), std::end (gMinor))
                << n.message.getDescription();
        }
    }
    follower.run (1);
    EXPECT_FALSE (follower.processor.engine.linkFollowing);
    EXPECT_EQ (follower.processor.engine.settings.key, 2);
}

// The block that answers "All notes off" renders nothing, but a Lead still publishes in it, so
// a chord change made just before reaches the followers.
TEST (Link, LeadPublishesInTheAllNotesOffBlock)
{
    Harness lead, follower;
    lead.set ("link", linkLead);
    follower.set ("link", linkFollow);
    setChord (lead.processor, 4, 2, {2, 6, 9}, "D major");
    lead.run (1);

    const auto slot = lead.processor.linkSlot();
    ASSERT_GE (slot, 0);
    const auto before = sharedLink.sequenceNumber (slot);
    setChord (lead.processor, 5, 9, {9, 1, 4}, "A major");
    lead.processor.allNotesOffRequest.store (true);
    lead.run (1);
    EXPECT_EQ (sharedLink.sequenceNumber (slot), before + 2);

    follower.run (1);
    EXPECT_TRUE (follower.processor.engine.linkFollowing);
    EXPECT_EQ (follower.processor.engine.leadState.chordSerial, 5);
    EXPECT_STREQ (follower.processor.engine.leadState.chordName, "A major");
}
