#include "VariationMenu.h"

namespace marvoli::editor
{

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

juce::PopupMenu buildTakeMenu()
{
    juce::PopupMenu menu;
    menu.addItem (replaceTake, juce::String::fromUTF8 ("Replace\u2026"));
    menu.addItem (removeTake, "Remove");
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

namespace
{
void showMenu (juce::PopupMenu menu, juce::Component& watched, std::function<void (int)> onResult)
{
    menu.setLookAndFeel (&sharedLookAndFeel());

    // The menu opens at the mouse, drawn at the scale the window is drawn at (the target component
    // gives the scale, the mouse the place). The safe pointer keeps a result that arrives after the
    // window closed away from the destroyed component.
    menu.showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&watched).withMousePosition().withDeletionCheck (watched),
        [safe = juce::Component::SafePointer<juce::Component> (&watched), onResult] (int result)
        {
            if (safe != nullptr && onResult != nullptr)
                onResult (result);
        });
}
} // namespace

void show (juce::Component& watched, std::function<void (int)> onResult)
{
    showMenu (build(), watched, std::move (onResult));
}

void showTakeMenu (juce::Component& watched, std::function<void (int)> onResult)
{
    showMenu (buildTakeMenu(), watched, std::move (onResult));
}
} // namespace VariationMenu

} // namespace marvoli::editor
