/*
 * Gets a source's schema by initializing the stage and asking the component to describe itself. If
 * it cannot, records are drawn until one counts as passed, and that record's properties become the
 * columns. The stage is finalized on the way out in either case.
 */
#include "source_schema.h"

#include "quorl/base_string.h"
#include "quorl/data_record.h"
#include "quorl/value.h"

namespace dravelin {
namespace {

// A null value or a type not listed gives an empty name, leaving the column's type untold.
const char* typeName(const quorl::Value* value) {
  if (!value) return "";
  switch (value->getType()) {
    case quorl::kBooleanType:
      return "boolean";
    case quorl::kIntegerType:
      return "integer";
    case quorl::kDoubleType:
      return "number";
    case quorl::kDateTimeType:
      return "date-time";
    case quorl::kStringType:
      return "text";
    default:
      return "";
  }
}

// The columns of the first record the stage passes (none when it passes none).
quorl::SchemaTable firstRecordColumns(PipelineStage& stage, quorl::ComponentState state) {
  quorl::SchemaTable table;
  if (quorl::iPropertyCollection* params = stage.context->getParameters())
    if (quorl::iProperty* source = params->findProperty(u"Source"); source && source->getValue())
      table.source = quorl::toUtf8(source->getValue()->getString());
  table.details.emplace_back("from", "the first record");
  quorl::Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
  // Starts from the state onInitialize returned, so a source with nothing more to give is never
  // processed and the table has no columns.
  while (state == quorl::kStateMore) {
    record->reset();
    state = stage.component->onProcess(stage.context.get(), record.get());
    const int outcome = record->getOutcome();
    const quorl::iPropertyCollection& props = *record->getProperties();
    // Outcome 1 is taken even without properties, -1 only with some; after any other the same
    // record object is reset and filled again.
    if (outcome == 1 || (outcome == -1 && props.getCount() > 0)) {
      for (std::size_t i = 0; i < props.getCount(); ++i) {
        const quorl::iProperty* property = props.getPropertyAt(i);
        quorl::SchemaColumn column;
        column.name = quorl::toUtf8(property->getName());
        // The type is that of this one record's value; later records are not looked at.
        column.type = typeName(property->getValue());
        table.columns.push_back(std::move(column));
      }
      break;
    }
  }
  return table;
}

}  // namespace

std::vector<quorl::SchemaTable> readSchema(PipelineStage& stage) {
  // Runs on return and on exceptions alike. Errors from onFinalize are swallowed, because one
  // leaving a destructor would end the program.
  struct Finalizer {
    PipelineStage& stage;
    ~Finalizer() {
      if (!stage.initialized) return;
      stage.initialized = false;
      try {
        stage.component->onFinalize(stage.context.get());
      } catch (...) {
      }
    }
  } finalizer{stage};
  const quorl::ComponentState state = stage.component->onInitialize(stage.context.get());
  // Set only once onInitialize has returned; if it throws, this line is not reached.
  stage.initialized = true;
  std::vector<quorl::SchemaTable> tables;
  // Asked after onInitialize, and its tables are returned as they are when it answers true.
  if (auto* schema = quorl::as<quorl::iSchemaSource>(stage.object.get());
      schema && schema->describeSchema(stage.context.get(), tables)) {
    return tables;
  }
  tables.push_back(firstRecordColumns(stage, state));
  return tables;
}

}  // namespace dravelin
