# The fuzz targets and their sources, pairs of name and file: the libFuzzer build (fuzz/) and
# the main build's replay of saved inputs (tests/fuzz) make one program of each.
set(vantrel_fuzz_targets
  chunk_walk ChunkWalkFuzzer.cpp
  chained_walks ChainedWalksFuzzer.cpp
  partition_table PartitionTableFuzzer.cpp
  layout_walk LayoutWalkFuzzer.cpp
  hex_text HexTextFuzzer.cpp
  device_path DevicePathFuzzer.cpp
  playable_copy PlayableCopyFuzzer.cpp)
