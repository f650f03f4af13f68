#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace marvoli
{

/** What a save reads, kept where any thread can read it without the message thread.

    The state tree belongs to the message thread. The snapshot holds a copy of it that nobody
    changes, taken again after every change that thread makes (except the changes `skip` names,
    which a save writes from elsewhere), together with the parts of the saved state that live
    beside the tree (`Extras`). A restore on another thread stages the tree it built: saves read it
    at once, and copies of the message thread's own, older tree are held back until that thread
    has adopted the staged tree. Reading takes a short lock, never the message thread. */
class StateSnapshot : private juce::ValueTree::Listener
{
public:
    /** Whatever the saved state holds beside the tree; copied with it, shared, never changed. */
    struct Extras
    {
        bool mainSampleStored = false; // a save writes the main sample's text
        /** The main sample's stored block where its audio does not give it back (a restored state
            whose shape and data disagree); null where the text is made from the audio. */
        std::shared_ptr<const juce::MemoryBlock> mainSampleVerbatim;
    };

    struct View
    {
        juce::ValueTree tree; // read it, never change it
        Extras extras;
    };

    /** A change to property of element that does not call for a new copy. */
    using Skip = std::function<bool (const juce::ValueTree& element, const juce::Identifier& property)>;

    /** Follows live (a reference, so that it follows the tree replacing it), which the message
        thread owns, and copies it at once (message thread). */
    StateSnapshot (juce::ValueTree& live, Skip skip);
    ~StateSnapshot() override;

    /** The tree and extras a save writes now (any thread). */
    View get() const;

    /** New extras to go with the live tree (message thread). Dropped while a staged tree waits:
        the restore that staged it replaces them. */
    void setExtras (Extras extras);

    /** Makes tree (which no other thread holds) and extras what saves read, before the message
        thread takes the tree as its own (any thread). Returns the number to adopt it by. */
    std::uint64_t stage (juce::ValueTree tree, Extras extras);

    /** True while `staged` is the newest staged tree (message thread). */
    bool isNewest (std::uint64_t staged) const;

    /** The live tree became the staged one (message thread): from now on it is copied again, as
        long as no newer tree was staged meanwhile. */
    void adopted (std::uint64_t staged);

    /** True when the live tree is what saves read (message thread). */
    bool followsLiveTree() const;

private:
    void copyLiveTree();

    void valueTreePropertyChanged (juce::ValueTree& element, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { copyLiveTree(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { copyLiveTree(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { copyLiveTree(); }
    void valueTreeRedirected (juce::ValueTree&) override { copyLiveTree(); }

    juce::ValueTree& live;
    const Skip skip;

    mutable std::mutex lock;
    View current;
    std::uint64_t newestStaged = 0; // under the lock
    std::uint64_t liveStaged = 0; // the staged tree the live tree is (message thread; written under the lock)

    JUCE_DECLARE_NON_COPYABLE (StateSnapshot)
};

} // namespace marvoli
