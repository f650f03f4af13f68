#include "VariationMenu.h"

namespace VariationMenu
{
namespace
{
// Released with the framework's other shared objects at shutdown, before the leak checks run and
// while the framework is still there to tear a menu window down; a plain static would outlive it.
struct SharedLookAndFeelHolder : public juce::DeletedAtShutdown
{
    ~SharedLookAndFeelHolder() override
    {
        // A menu still open would point at the look being destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        instance = nullptr;
    }

    VariationDropdownLookAndFeel popupLF;
    static inline SharedLookAndFeelHolder* instance = nullptr;
};
} // namespace

juce::PopupMenu build()
{
    juce::PopupMenu menu;
    menu.addItem (copy, "Copy");
    menu.addItem (paste, "Paste");
    menu.addItem (clear, "Clear");
    return menu;
}

VariationDropdownLookAndFeel& sharedLookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (SharedLookAndFeelHolder::instance == nullptr)
        SharedLookAndFeelHolder::instance = new SharedLookAndFeelHolder();

    return SharedLookAndFeelHolder::instance->popupLF;
}

bool sharedLookAndFeelExists()
{
    return SharedLookAndFeelHolder::instance != nullptr;
}

void show (juce::Component& watched, std::function<void (int)> onResult)
{
    auto menu = build();
    menu.setLookAndFeel (&sharedLookAndFeel());

    // No target component: the menu opens at the mouse. The safe pointer keeps a result that
    // arrives after the window closed away from the destroyed component.
    menu.showMenuAsync (juce::PopupMenu::Options().withDeletionCheck (watched),
                        [safe = juce::Component::SafePointer<juce::Component> (&watched), onResult] (int result)
                        {
                            if (safe != nullptr && onResult != nullptr)
                                onResult (result);
                        });
}
} // namespace VariationMenu
