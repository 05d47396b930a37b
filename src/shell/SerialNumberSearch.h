#pragma once
// "Seriennummer suchen": asks for a serial number and tells in which box its
// device was booked. Changes no data.

void SearchSerialNumber();
