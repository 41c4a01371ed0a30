// CRC-16 of LZH archives: polynomial 0xA001 (reflected 0x8005), initial 0.
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t size);
