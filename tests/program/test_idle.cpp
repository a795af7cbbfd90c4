// The program left alone with a document open does no work: a picture read from a damaged
// file, and the warning it brought, leave nothing running behind them.

#include "ProgramSteps.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace programtest;

namespace {

class IdleProgram : public ProgramJourney
{
protected:
    // The processor time the program has used so far, in seconds (user and system, all its
    // threads).
    double ProcessorSeconds()
    {
        std::ifstream in("/proc/" + std::to_string(ProgramPid()) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fields after the command name, which is in parentheses and may hold spaces.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15)
                ticks += std::stol(field);
        return double(ticks) / double(sysconf(_SC_CLK_TCK));
    }

    // The share of one processor the program used over seconds of wall time.
    double ShareUsedOver(double seconds)
    {
        const double before = ProcessorSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return (ProcessorSeconds() - before) / wall;
    }

    const Photo m_photo{600, 400, 310, 203, 110, 3};
};

TEST_F(IdleProgram, ALayerFromACutShortJpegLeavesTheProgramIdle)
{
    const fs::path jpeg = Work() / "cut.jpg";
    Step("start, with a JPEG cut off halfway", [&] {
        ASSERT_TRUE(m_photo.Image().save(QString::fromStdString(jpeg.string()), "JPEG"));
        fs::resize_file(jpeg, fs::file_size(jpeg) / 2);
        Start();
    });

    Step("New Document from 2D Layers with the cut JPEG; the warning names it", [&] {
        ChooseMenuItem(AwaitWindow(kMenuWindow), kFileNewFrom2DLayers);
        Screen().Focus(AwaitSettled(AwaitWindow("Document Settings")));
        Screen().Key("Return");
        AwaitGone("Document Settings");
        TypeIntoFileDialog("Open", jpeg);
        const XWindow warning = AwaitSettledWindow(kPopupTitle);
        Screen().Focus(warning);
        Screen().Key("Return");
        AwaitGone(kPopupTitle);
        AwaitSettled(AwaitWindow("Untitled-", true));
    });

    Step("left alone, the program rests", [&] {
        // Over several seconds, so a timer of a second or two is caught too; the program
        // that kept redrawing took a third of a processor. On a loaded machine the work that
        // follows the new document may still be finishing: the program must come to rest
        // within the deadline, which a loop that keeps it busy never lets it do.
        Await("the program at rest, under 5 % of a processor over 8 s",
              [&] { return ShareUsedOver(8) < 0.05; });
    });
}

} // namespace
