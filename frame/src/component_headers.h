#pragma once
// The header of each component class of the library.

#include "readers/component/component_reader.h"
#include "readers/datacache/data_cache_io.h"
#include "readers/delimited/delimited_reader.h"
#include "readers/file/file_reader.h"
#include "readers/file/multiple_source_reader.h"
#include "readers/learnedmodel/learned_model_reader.h"
#include "readers/text/html_reader.h"
#include "readers/text/text_reader.h"
#include "readers/xls/xls_reader.h"
#include "readers/xml/xml_reader.h"
#include "readers/xpt/xpt_reader.h"
