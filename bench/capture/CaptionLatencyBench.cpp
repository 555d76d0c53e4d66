// Caption latency on the fake engines: from an utterance's end (its draft closed on the GUI thread) to
// its record complete, against the engine's own request time for the same audio measured in the same run
// (a direct recognition request). The overhead is what the pipeline adds: the segment write, the queue,
// the library write before the segment goes. With a second argument the data directory starts with a
// library of that many lectures of 20 records, which every save writes (and fsyncs) beside the captions.
// On demand:
//   cmake --build <build> --target CaptionLatencyBench && <build>/bench/CaptionLatencyBench [utterances]
//   [lectures]
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

#include <cstdlib>

#include "Model/InferenceAwait.h"
#include "PipelineHarness.h"
#include "ZuvuruvUdar/LibraryStore.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

QCoro::Task<> timeRequests(QString address, QByteArray wav, int count, std::vector<double>& out, bool& done) {
    auto client = std::make_shared<InferenceClient>(address);
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto request = awaitInference<RecognitionResult>(
            [client, wav](InferenceCompletion<RecognitionResult> finished) {
                return client->recognize(wav, LectureLanguage::English, LectureLanguage::Chinese, std::move(finished));
            },
            nullptr);
        co_await request;
        out.push_back(timer.nsecsElapsed() / 1e6);
    }
    done = true;
}

// `lectures` lectures of 20 complete records each, as a long-used library holds.
void seedLibrary(const QString& directory, int lectures) {
    Library library;
    for (int l = 0; l < lectures; ++l) {
        Lecture lecture = Lecture::create(QStringLiteral("Lecture %1: Signals and Systems").arg(l));
        for (int r = 0; r < 20; ++r) {
            lecture.records.append(Transcript::create(QStringLiteral("Sentence %1 of the lecture, spoken slowly.").arg(r),
                                                      QStringLiteral("第%1句，讲得很慢。").arg(r), r * 4.0, 3.5));
        }
        library.lectures.append(std::move(lecture));
    }
    library.selectedID = library.lectures.front().id;
    LibraryStore(directory).save(library, false);
}

}  // namespace

int main(int argc, char** argv) {
    testApp();
    const int utterances = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const int lectures = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    PipelineHarness h;
    if (lectures > 0) seedLibrary(h.directory, lectures);
    h.script->paced = true;
    std::vector<float> speech = silence(0.5);
    for (int i = 0; i < utterances; ++i) {
        append(speech, tone(1.2));
        append(speech, silence(1.0));
    }
    h.script->microphone = speech;
    AppModel& model = h.start();
    if (!h.connect()) {
        std::fprintf(stderr, "the fake engine did not connect: %s\n", model.engineStatus().toUtf8().constData());
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    QHash<QUuid, double> ended, completed;
    // Goes before the tables, taking the connections with it: the model still changes records (a segment
    // released) while the harness shuts it down.
    QObject listening;
    QObject::connect(&model.captions(), &LiveCaptions::changed, &listening, [&] {
        for (const CaptionDraft& draft : model.captions().drafts())
            if (draft.closed && !ended.contains(draft.id)) ended.insert(draft.id, clock.nsecsElapsed() / 1e6);
    });
    // A record is recognised in place: the model tells that record, not the whole library.
    QObject::connect(&model, &AppModel::recordChanged, &listening, [&](const QUuid& lectureID, const QUuid& recordID) {
        const Transcript* record = model.libraryState().record(lectureID, recordID);
        if (record && record->state == Transcript::State::complete && !completed.contains(recordID))
            completed.insert(recordID, clock.nsecsElapsed() / 1e6);
    });
    model.toggleCapture();
    runUntil([&] { return completed.size() >= utterances; }, utterances * 5000 + 20000);
    model.toggleCapture();
    runUntil([&] { return !model.listening(); });

    std::vector<double> latency;
    for (auto it = completed.begin(); it != completed.end(); ++it)
        if (ended.contains(it.key())) latency.push_back(it.value() - ended.value(it.key()));
    {
        std::vector<double> sorted = latency;
        std::sort(sorted.begin(), sorted.end());
        std::printf("ended -> complete, each (ms):");
        for (double v : sorted) std::printf(" %.0f", v);
        std::printf("\n");
    }
    std::vector<double> request;
    bool done = false;
    auto timing = timeRequests(model.preferences().backendURL, PCMEncoder::wav(tone(1.5), kSampleRate),
                               static_cast<int>(latency.size()), request, done);
    runUntil([&] { return done; }, 60000);

    const double p50 = percentile(latency, 0.5), p95 = percentile(latency, 0.95);
    const double r50 = percentile(request, 0.5), r95 = percentile(request, 0.95);
    std::printf("%-28s %10s %10s\n", "", "p50_ms", "p95_ms");
    std::printf("%-28s %10.2f %10.2f\n", "engine request (baseline)", r50, r95);
    std::printf("%-28s %10.2f %10.2f\n", "ended -> complete", p50, p95);
    std::printf("%-28s %10.2f %10.2f   (target: p95 overhead < 50 ms)\n", "overhead", p50 - r50, p95 - r95);
    std::printf("%-28s %10.2f %10.2f\n", "ratio to baseline", r50 > 0 ? p50 / r50 : 0, r95 > 0 ? p95 / r95 : 0);
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("utterances measured: %zu of %d, library of %d x 20 records beside them, load %.1f\n",
                latency.size(), utterances, lectures, load[0]);
    return 0;
}
