#pragma once

#include <QString>

// What the migration dialog shows while a copy runs, from the measurements of each
// one-second tick: the share copied, the speed and the estimate of the time left.
// The first copy measures the target in bytes; a retry in whole GiB gained since the
// retry began, so its progress moves in steps of about 1 GiB.
class MigrationProgress {
public:
    static constexpr double kGiB = 1073741824.0;

    // The dialog opens on a folder of `totalGB` GiB with `sourceCount` entries.
    void open(double totalGB, int sourceCount);

    // First copy: one tick's target size in bytes and entry count.
    void sampleFirstCopy(double copiedBytes, int targetCount);

    // Retry: begins from the progress reached so far, over a target of `baseGB` GiB.
    void beginRetry(double baseGB, int sourceCount);
    // Retry: one tick's target size in whole GiB and entry count.
    void sampleRetry(double targetGB, int targetCount);

    // The copy has finished.
    void finish() { _progress = 1; }

    double totalSize() const { return _totalSize; }
    double progress() const { return _progress; }
    // The share copied as a whole percent, cut rather than rounded (0.999 shows 99).
    int percent() const;
    // "12.34 M/s"; empty before the first tick.
    const QString& speedText() const { return _speedText; }
    // Made once, at the first tick that measured something copied, then kept; empty before.
    const QString& remainingText() const { return _remainingText; }
    // Entries of the old folder not yet in the new one; 0 or more.
    int filesLeft() const;

private:
    double _totalSize = 0;
    double _progress = 0;
    double _copiedSize = 0;
    QString _speedText;
    QString _remainingText;
    int _sourceCount = 0;
    int _targetCount = 0;
    int _sampleCount = 0;
    double _lastCopiedSize = 0;
    int _reCopySampleCount = 0;
    double _reCopyLastSize = 0;
    double _retryStartProgress = 0;
    double _retryBase = 0;
};
