#pragma once

#include <QWidget>

namespace material
{
    class IconButton;
    class PageStack;
    class PopupMenu;

    /// Every control of the toolkit on one screen, for looking at the theme in
    /// light and dark and for screenshot review.
    class GalleryWindow final : public QWidget
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(GalleryWindow)

    public:
        explicit GalleryWindow(QWidget *parent = nullptr);

        void openDialog();
        void openSideSheet();
        void openBottomSheet();
        /// The seed colours, the current one marked.
        void openMenu();
        /// The scheme variants, the current one marked.
        void openVariantMenu();
        void notify();
        void openDetailsPage();

    private:
        QWidget *buildAppBar();
        QWidget *buildComponentsPage();
        QWidget *buttonsSection();
        QWidget *iconButtonsSection();
        QWidget *selectionSection();
        QWidget *chipsSection();
        QWidget *segmentedSection();
        QWidget *textFieldsSection();
        QWidget *listSection();
        QWidget *progressSection();
        QWidget *cardsSection();
        QWidget *overlaysSection();
        QWidget *typographySection();
        QWidget *colorsSection();
        QWidget *iconsSection();
        void toggleBrightness();
        void openAnchored(PopupMenu *menu, QWidget *anchor);

        PageStack *m_stack;
        IconButton *m_brightnessButton = nullptr;
        IconButton *m_menuButton = nullptr;
        IconButton *m_variantButton = nullptr;
        int m_notifications = 0;
    };
}
