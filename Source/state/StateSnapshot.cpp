#include "StateSnapshot.h"

namespace marvoli
{

StateSnapshot::StateSnapshot (juce::ValueTree& liveTree, Skip skipChange)
    : live (liveTree),
      skip (std::move (skipChange))
{
    current.tree = live.createCopy();
    live.addListener (this);
}

StateSnapshot::~StateSnapshot()
{
    live.removeListener (this);
}

StateSnapshot::View StateSnapshot::get() const
{
    const std::scoped_lock held (lock);
    return current;
}

void StateSnapshot::setExtras (Extras extras)
{
    const std::scoped_lock held (lock);
    if (liveStaged == newestStaged)
        std::swap (current.extras, extras);
    // What was replaced goes here, outside nothing a reader waits for but this short lock.
}

std::uint64_t StateSnapshot::stage (juce::ValueTree tree, Extras extras)
{
    View previous;
    const std::scoped_lock held (lock);
    previous = std::move (current);
    current = { std::move (tree), std::move (extras) };
    return ++newestStaged;
}

bool StateSnapshot::isNewest (std::uint64_t staged) const
{
    const std::scoped_lock held (lock);
    return staged == newestStaged;
}

void StateSnapshot::adopted (std::uint64_t staged)
{
    {
        const std::scoped_lock held (lock);
        liveStaged = staged;
    }
    copyLiveTree();
}

bool StateSnapshot::followsLiveTree() const
{
    const std::scoped_lock held (lock);
    return liveStaged == newestStaged;
}

void StateSnapshot::copyLiveTree()
{
    // Copied outside the lock (only this thread changes the live tree); the old copy goes after it.
    if (! followsLiveTree())
        return;

    auto copy = live.createCopy();
    const std::scoped_lock held (lock);
    if (liveStaged == newestStaged)
        std::swap (current.tree, copy);
}

void StateSnapshot::valueTreePropertyChanged (juce::ValueTree& element, const juce::Identifier& property)
{
    if (skip == nullptr || ! skip (element, property))
        copyLiveTree();
}

} // namespace marvoli
