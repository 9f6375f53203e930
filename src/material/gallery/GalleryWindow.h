#pragma once

#include <QWidget>

class QGridLayout;

namespace material
{
    class IconButton;
    class PageStack;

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
        void openMenu();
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

        PageStack *m_stack;
        IconButton *m_brightnessButton = nullptr;
        IconButton *m_menuButton = nullptr;
        int m_notifications = 0;
    };
}
