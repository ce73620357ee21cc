#include "page/setting/migration_progress.h"

#include "utils/time_utils.h"

#include <algorithm>
#include <cmath>

void MigrationProgress::open(double totalGB, int sourceCount) {
    _totalSize = totalGB;
    _sourceCount = sourceCount;
}

void MigrationProgress::sampleFirstCopy(double copiedBytes, int targetCount) {
    _targetCount = targetCount;
    _copiedSize = copiedBytes;
    const double total = _totalSize * kGiB;
    // Once the target holds all the bytes or all the entries, the bar waits for the
    // copy to report its end instead of running ahead of it.
    if (_copiedSize < total && _sourceCount != _targetCount) _progress = _copiedSize / total;
    if (_copiedSize != _lastCopiedSize) {
        ++_sampleCount;
        _lastCopiedSize = _copiedSize;
    }
    const double average = _sampleCount == 0 ? 1 : _copiedSize / _sampleCount;
    // A tick that saw nothing copied has no speed to reckon with: the estimate, made
    // once, waits for one that did.
    if (_remainingText.isEmpty() && _sampleCount > 0)
        _remainingText = toTimeFormat((total - _copiedSize) / average * 1.5);
    _speedText = QString::number(average / 1048576.0, 'f', 2) + QStringLiteral(" M/s");
}

void MigrationProgress::beginRetry(double baseGB, int sourceCount) {
    _retryStartProgress = _progress;
    _retryBase = baseGB;
    _sourceCount = sourceCount;
}

void MigrationProgress::sampleRetry(double targetGB, int targetCount) {
    _copiedSize = std::round((targetGB - _retryBase) * 1000) / 1000;
    _targetCount = targetCount;
    _progress = std::max(0.0, _retryStartProgress + _copiedSize / _totalSize);
    if (_copiedSize != _reCopyLastSize) {
        ++_reCopySampleCount;
        _reCopyLastSize = _copiedSize;
    }
    _copiedSize = std::max(0.0, _copiedSize);
    const double rate = _reCopySampleCount == 0 ? 1 : _copiedSize / _reCopySampleCount;
    const double left = std::max(0.0, (_totalSize - _copiedSize) / rate);
    if (_remainingText.isEmpty() && _reCopySampleCount > 0) _remainingText = toTimeFormat(left);
    _speedText = QString::number(rate < 0 ? 0 : rate * 1024, 'f', 2) + QStringLiteral(" M/s");
    _progress = std::min(1.0, _progress);
}

int MigrationProgress::percent() const { return static_cast<int>(std::floor(_progress * 100)); }

int MigrationProgress::filesLeft() const { return std::max(0, _sourceCount - _targetCount); }
