#pragma once

#include <QStringView>

#include <memory>
#include <vector>

// Breaks a text into the lines it is shown in: where each line starts, 0 first. A view's
// breaker measures in its font and width; the texts of a large log are broken in a worker
// while the view breaks those it draws, so each thread uses a copy of its own.
class LineBreaker {
public:
    virtual ~LineBreaker() = default;
    virtual std::unique_ptr<LineBreaker> copy() const = 0;
    virtual std::vector<int> lineStarts(QStringView text) = 0;
};

// A line for each line feed, however long: the breaker of texts not shown anywhere yet.
class LineFeedBreaker final : public LineBreaker {
public:
    std::unique_ptr<LineBreaker> copy() const override {
        return std::make_unique<LineFeedBreaker>();
    }
    std::vector<int> lineStarts(QStringView text) override {
        std::vector<int> starts{0};
        for (qsizetype at = text.indexOf(u'\n'); at >= 0 && at + 1 < text.size();
             at = text.indexOf(u'\n', at + 1))
            starts.push_back(static_cast<int>(at + 1));
        return starts;
    }
};
