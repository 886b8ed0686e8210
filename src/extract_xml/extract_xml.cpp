// The entry of the XML extraction: the outputs, the stage header and the
// fallout plane.
#include "extract_xml/extract_xml.h"

#include "extract_xml/sections.h"

namespace pellor {

namespace extract_xml_detail {

void write_fallout_plane(XmlExtraction& ctx, std::uint32_t offset) {
    if (offset == 0) return;
    PositionGuard guard(ctx.in);
    write_mapped<FALLOUT_PLANE_FIELDS>(ctx, offset);
}

}  // namespace extract_xml_detail

void extract_xml_config(const StageFile& stage, StageFormat format, CollisionGridVisitor* collision,
                        OutputOpener& outputs, Diagnostics& diag) {
    using namespace extract_xml_detail;
    if (format != STAGE_FORMAT_NEW_BE && format != STAGE_FORMAT_NEW_LE) return;

    // Without its XML output the extraction still runs, so that the
    // collision grids are handed on all the same.
    const std::string xml_path = stage.output_path(".xml");
    int error_code = 0;
    std::unique_ptr<OutputSink> sink = outputs.create(xml_path, OutputMode::TEXT, error_code);
    if (sink == nullptr) diag.output_not_created(xml_path, error_code);
    // Without a collision export the walk feeds the XML alone: it stops once
    // the XML cannot be written (the close below reports it).
    if (sink != nullptr && collision == nullptr) sink->stop_work_on_failure();
    XmlWriter xml = xml_writer_open(std::move(sink), CONFIG_XML_NAMES.names());

    WormholeIdTable wormholes;
    StageStream in(stage.bytes, select_readers(format), stage.path, diag);
    XmlExtraction ctx{in, xml, collision, wormholes};

    xml_open_element(xml, XML_ELEMENT_PELLOR_STAGE);
    xml_write_attribute(xml, XML_ATTRIBUTE_VERSION, CONFIG_VERSION);

    const StageHeader header = read_stage_header(in);
    try {
        write_start_positions(ctx, header.start_positions.count, header.start_positions.offset);
        write_fallout_plane(ctx, header.fallout_plane);
        write_background_models(ctx, header.background_models);
        write_fog(ctx, header.fog, header.fog_animation);
        write_item_groups(ctx, header.item_groups);
    } catch (const OutputFailed&) {
    }

    xml_close_element(xml);
    if (collision != nullptr) collision->finish(diag);
    int write_error = 0;
    if (!xml_writer_close(xml, &write_error)) diag.output_incomplete(xml_path, write_error);
}

}  // namespace pellor
