#include "extract_legacy/extract_legacy.h"

#include <span>
#include <string>
#include <string_view>

#include "extract_legacy/animation.h"
#include "extract_legacy/legacy_text.h"
#include "stage/config.h"

namespace pellor {

namespace {

using legacy::begin_line;
using legacy::float_line;

// The header words the text config needs, from either format's header.
struct LegacyHeader {
    ListRef animated_objects;  // format 0 only
    std::uint32_t start_offset = 0;
    std::uint32_t fallout_offset = 0;
    ListRef goals;
    ListRef bumpers;
    ListRef jamabars;
    ListRef bananas;
    ListRef background_models;
    std::int32_t start_count = 0;
};

LegacyHeader read_header(StageStream& in, StageFormat format) {
    namespace old_header = layout::old_header;
    namespace new_header = layout::header;
    const bool old_format = format == STAGE_FORMAT_OLD;
    const auto list = [&](std::uint32_t old_offset, std::uint32_t new_offset) {
        in.seek(old_format ? old_offset : new_offset);
        return in.list_ref();
    };
    const auto word = [&](std::uint32_t old_offset, std::uint32_t new_offset) {
        in.seek(old_format ? old_offset : new_offset);
        return in.u32();
    };
    LegacyHeader header;
    if (old_format) header.animated_objects = list(old_header::ANIMATED_OBJECTS, 0);
    header.start_offset = word(old_header::START_POSITIONS, new_header::START_POSITIONS);
    header.fallout_offset = word(old_header::FALLOUT_PLANE, new_header::FALLOUT_PLANE);
    header.goals = list(old_header::GOALS, new_header::GOALS);
    header.bumpers = list(old_header::BUMPERS, new_header::BUMPERS);
    header.jamabars = list(old_header::JAMABARS, new_header::JAMABARS);
    header.bananas = list(old_header::BANANAS, new_header::BANANAS);
    header.background_models = list(old_header::BACKGROUND_MODELS, new_header::BACKGROUND_MODELS);
    // The start table is not counted in the file: it runs up to the fallout
    // plane. The difference is taken as a signed word, so a fallout plane
    // before the table gives a negative count, that is, no start position.
    header.start_count =
        static_cast<std::int32_t>(header.fallout_offset - header.start_offset) / std::int32_t{layout::START_SIZE};
    return header;
}

void vec3_lines(StageStream& in, std::string& out, std::string_view kind, std::int32_t index,
                std::string_view field) {
    for (const char axis : {'x', 'y', 'z'}) float_line(out, kind, index, field, axis, in.f32());
}

void angle_lines(StageStream& in, std::string& out, std::string_view kind, std::int32_t index) {
    for (const char axis : {'x', 'y', 'z'}) {
        float_line(out, kind, index, "rot", axis, angle_units_to_degrees(in.u16()));
    }
}

void letter_line(std::string& out, std::string_view kind, std::int32_t index, char letter) {
    begin_line(out, kind, index, "type", 'x');
    out += letter;
    out += '\n';
}

struct GoalLetter {
    std::uint16_t type;
    char letter;
};

// The old format stores the goal's letter in the high byte; the new one a
// colour code 0, 1, 2 in the high byte and 1 in the low byte. Every other
// word is a blue goal.
constexpr GoalLetter OLD_GOAL_LETTERS[] = {{OLD_GOAL_GREEN, 'G'}, {OLD_GOAL_RED, 'R'}};
constexpr GoalLetter NEW_GOAL_LETTERS[] = {{GOAL_GREEN, 'G'}, {GOAL_RED, 'R'}};

char goal_letter(std::uint16_t type, bool old_format) {
    for (const GoalLetter& entry : old_format ? std::span(OLD_GOAL_LETTERS) : std::span(NEW_GOAL_LETTERS)) {
        if (entry.type == type) return entry.letter;
    }
    return 'B';
}

// Background names are scanned with at most this many bytes.
constexpr std::size_t BACKGROUND_NAME_LIMIT = 511;

class TextConfigWriter {
public:
    TextConfigWriter(StageStream& in, OutputSink& text, bool old_format)
        : in_(in), text_(text), old_format_(old_format) {}

    void fallout(std::uint32_t offset) {
        // A single record: written even when the offset is 0 or past the end.
        in_.seek(offset);
        line_.clear();
        float_line(line_, "fallout", 0, "pos", 'y', in_.f32());
        line_ += '\n';
        text_.write(line_);
    }

    void starts(std::uint32_t offset, std::int32_t count) {
        walk(ListRef{static_cast<std::uint32_t>(count), offset}, layout::START_SIZE, "start positions",
             [&](std::uint32_t i) {
                 begin_record();
                 vec3_lines(in_, line_, "start", index(i), "pos");
                 angle_lines(in_, line_, "start", index(i));
                 end_record();
             });
    }

    void goals(ListRef list) {
        walk(list, layout::GOAL_SIZE, "goals", [&](std::uint32_t i) {
            begin_record();
            vec3_lines(in_, line_, "goal", index(i), "pos");
            angle_lines(in_, line_, "goal", index(i));
            letter_line(line_, "goal", index(i), goal_letter(in_.u16(), old_format_));
            end_record();
        });
    }

    // Bumpers and jamabars share one record layout.
    void scaled_objects(ListRef list, std::string_view kind, std::string_view what) {
        static_assert(layout::BUMPER_SIZE == layout::JAMABAR_SIZE);
        walk(list, layout::BUMPER_SIZE, what, [&](std::uint32_t i) {
            begin_record();
            vec3_lines(in_, line_, kind, index(i), "pos");
            angle_lines(in_, line_, kind, index(i));
            in_.skip(2);
            vec3_lines(in_, line_, kind, index(i), "scl");
            end_record();
        });
    }

    void bananas(ListRef list) {
        walk(list, layout::BANANA_SIZE, "bananas", [&](std::uint32_t i) {
            begin_record();
            vec3_lines(in_, line_, "banana", index(i), "pos");
            letter_line(line_, "banana", index(i), in_.u32() == 1 ? 'B' : 'N');
            end_record();
        });
    }

    void background_models(ListRef list) {
        walk(list, layout::BACKGROUND_MODEL_SIZE, "background models", [&](std::uint32_t i) {
            in_.skip(4);
            const std::uint32_t name_offset = in_.u32();
            in_.seek(name_offset);
            const std::string name = legacy::scan_name(in_, BACKGROUND_NAME_LIMIT, space_runs_);
            line_.clear();
            begin_line(line_, "background", index(i), "name", 'x');
            line_ += name;
            line_ += '\n';
            text_.write(line_);
        });
        // Only a count of exactly 0 ends the file with an empty line.
        if (list.count == 0) text_.write("\n");
    }

private:
    // The legacy rule: only the count decides emptiness, and it is signed.
    template <class Visit>
    void walk(ListRef list, std::uint32_t stride, std::string_view what, Visit&& visit) {
        in_.walk(list, stride, what, visit, ListTest::SIGNED_COUNT);
    }
    // Signed walks visit at most 2^31 - 1 records, so an index fits a signed word.
    static std::int32_t index(std::uint32_t i) { return static_cast<std::int32_t>(i); }
    void begin_record() { line_.clear(); }
    void end_record() {
        line_ += '\n';
        text_.write(line_);
    }

    StageStream& in_;
    OutputSink& text_;
    bool old_format_;
    std::string line_;
    legacy::SpaceRuns space_runs_;
};

}  // namespace

void extract_legacy_config(const StageFile& stage, StageFormat format, OutputOpener& outputs,
                           Diagnostics& diag) {
    StageStream in(stage.bytes, select_readers(format), stage.path, diag);
    const bool old_format = format == STAGE_FORMAT_OLD;
    const LegacyHeader header = read_header(in, format);

    const std::string text_path = stage.output_path(".txt");
    const std::unique_ptr<OutputSink> text = legacy::create_text_output(outputs, text_path, diag);
    if (text == nullptr) return;

    TextConfigWriter writer(in, *text, old_format);
    writer.fallout(header.fallout_offset);
    writer.starts(header.start_offset, header.start_count);
    writer.goals(header.goals);
    writer.scaled_objects(header.bumpers, "bumper", "bumpers");
    writer.scaled_objects(header.jamabars, "jamabar", "jamabars");
    writer.bananas(header.bananas);
    if (old_format) {
        legacy::extract_animated_objects(in, *text, header.animated_objects, stage.output_folder, outputs);
    }
    writer.background_models(header.background_models);
    legacy::close_text_output(*text, text_path, diag);
}

}  // namespace pellor
