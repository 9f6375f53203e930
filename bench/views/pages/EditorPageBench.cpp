// The code editor on large profiles. Goals: typing costs no work that grows
// with the document; replacing the whole text of 10 MB stays under 0.5 s.

#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QAbstractButton>
#include <QCoreApplication>

#include "views/pages/EditorPage.h"

using namespace Qt::StringLiterals;

namespace
{
    /// A profile of about `bytes` bytes whose "name: hit-N" lines match the
    /// search below `hits` times.
    QString largeYaml(qsizetype bytes, int hits)
    {
        QString yaml = u"proxies:\n"_s;
        int n = 0;
        while (yaml.size() < bytes) {
            if (n < hits)
                yaml += u"  - name: hit-%1\n"_s.arg(n);
            yaml += u"    type: ss\n    server: s%1.example\n    port: 443\n    cipher: aes-256-gcm\n"_s.arg(n);
            ++n;
        }
        return yaml;
    }

    EditorPage::Props props(QString text)
    {
        EditorPage::Props p;
        p.title = u"big"_s;
        p.content = std::move(text);
        p.languages = { EditorLanguage::yaml };
        p.onSave = [](QWidget *, const QString &, const QString &) {};
        return p;
    }

    void BM_OpenFiveMegabytes(benchmark::State &state)
    {
        const QString text = largeYaml(5 * 1024 * 1024, 10000);
        for (auto _ : state) {
            EditorPage page(props(text));
            benchmark::DoNotOptimize(page.editor()->length());
        }
    }
    BENCHMARK(BM_OpenFiveMegabytes)->Unit(benchmark::kMillisecond);

    void BM_TypeInFiveMegabytes(benchmark::State &state)
    {
        EditorPage page(props(largeYaml(5 * 1024 * 1024, 10000)));
        page.editor()->setCursorPosition(1000, 0);
        for (auto _ : state) {
            page.editor()->insert(u"x"_s);
            QCoreApplication::processEvents();
        }
    }
    BENCHMARK(BM_TypeInFiveMegabytes)->Unit(benchmark::kMicrosecond);

    // The check after the idle pause: an edit that changes the length is
    // told by the byte count alone (0); one that keeps it (a letter typed over
    // another, 1) compares the whole text, which is the case that costs.
    void BM_SaveCheckAfterIdle(benchmark::State &state)
    {
        EditorPage page(props(largeYaml(5 * 1024 * 1024, 10000)));
        QsciScintilla *editor = page.editor();
        const int before = editor->length();
        const bool sameLength = state.range(0) == 1;
        if (!sameLength) {
            editor->setCursorPosition(1000, 0);
            editor->insert(u"x"_s);
        } else {
            // "type: ss" becomes "type: sx" near the end, so the compare runs
            // through almost all of the text before it meets the change.
            int line = editor->lines() - 1;
            while (line > 0 && !editor->text(line).contains(u"type: ss"_s))
                --line;
            const int column = static_cast<int>(editor->text(line).indexOf(u"ss"_s)) + 1;
            editor->setSelection(line, column, line, column + 1);
            editor->replaceSelectedText(u"x"_s);
        }
        for (auto _ : state)
            page.refreshSaveEnabled();
        const bool enabled = page.saveButton() != nullptr && page.saveButton()->isEnabled();
        if (!enabled || (editor->length() == before) != sameLength)
            state.SkipWithError("the edit was not the change this case measures");
    }
    BENCHMARK(BM_SaveCheckAfterIdle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

    void BM_RegexSearchTenThousandHits(benchmark::State &state)
    {
        EditorPage page(props(largeYaml(5 * 1024 * 1024, 10000)));
        EditorFindController &find = page.findController();
        find.open();
        find.setRegex(true);
        find.setQuery(u"hit-\\d+"_s);
        for (auto _ : state) {
            find.recount();
            if (!find.result() || find.result()->second != 10000)
                state.SkipWithError("wrong count");
        }
    }
    BENCHMARK(BM_RegexSearchTenThousandHits)->Unit(benchmark::kMillisecond);

    void BM_ReplaceTenMegabytes(benchmark::State &state)
    {
        const QString first = largeYaml(10 * 1024 * 1024, 0);
        const QString second = largeYaml(10 * 1024 * 1024, 5);
        EditorPage page(props(first));
        bool flip = false;
        for (auto _ : state) {
            page.replaceText(flip ? first : second);
            flip = !flip;
        }
    }
    BENCHMARK(BM_ReplaceTenMegabytes)->Unit(benchmark::kMillisecond);
}
